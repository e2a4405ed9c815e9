#include "protocol/HCommandTree.h"

HCommandTree::HCommandTree(QWidget* parent) : QTreeWidget(parent) {}
