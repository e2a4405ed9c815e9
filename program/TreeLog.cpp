/*
 * Passes messages straight to CoreProgram, keeping errors and criticals apart.
 */
#include "program/TreeLog.h"

#include "app/CoreProgram.h"

void TreeLog::addError(const QString& text) { CoreProgram::error(text); }

void TreeLog::addCritical(const QString& text) { CoreProgram::critical(text); }
