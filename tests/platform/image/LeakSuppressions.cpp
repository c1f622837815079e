// fontconfig keeps what it finds for each font name poppler asks about until the process
// ends (the PDF previews draw a free-text annotation, whose font poppler looks up); leak-
// checking builds would otherwise report that library cache as our leak.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
