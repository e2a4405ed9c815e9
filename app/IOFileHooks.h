#pragma once
// Fills the runtime's table of file procedures with the file layer's core face.
namespace IOFileHooks {
// Installs the table; run once at start-up after IOFiles::InitModule.
void Register();
}  // namespace IOFileHooks
