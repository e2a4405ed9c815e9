#include "protocol/KeySeqEdit.h"

KeySeqEdit::KeySeqEdit(QWidget* parent) : QKeySequenceEdit(parent) {}
