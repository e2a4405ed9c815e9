// Test library without the FPGA entry point.
extern "C" __attribute__((visibility("default"))) int NotTheEntry() { return 1; }
