// The definitions the parameter items and the parameter printing share. The module has no
// procedures of its own; its start makes sure the buffers and the dialog records it builds on
// are ready before either of them is used.
#pragma once

namespace ParamDefs {

// Runs once: the buffer and dialog-record modules' starts.
void InitModule();

}  // namespace ParamDefs
