// A program module for ProgramModuleTest: its entry answers a text.
extern "C" __attribute__((visibility("default"))) const char* tovrelleTestModule() {
    return "answered by the test module";
}
