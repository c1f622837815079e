#pragma once

// Reading the program's source as text: its files, without comments, and the string literals
// that play a part (settings keys, texts).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct SourceFile {
    std::string path; // relative to the source folder, "app/application/AppDelegate.cpp"
    std::string code; // comments blanked out, string literals kept
};

// The folders of the program's own code (not tests, benchmarks or fuzzers).
inline const std::vector<std::string>& programFolders() {
    static const std::vector<std::string> folders{"app",        "capture",   "model",
                                                  "shortcuts",  "sync",      "cloudsync",
                                                  "foundation", "pdfeditor", "platform"};
    return folders;
}

// `text` with // and /* */ comments replaced by spaces (line breaks kept), so examples in
// comments count for nothing; string and character literals are left as they are.
inline std::string withoutComments(const std::string& text) {
    std::string out = text;
    enum { code, line, block, string, character, raw } state = code;
    std::string rawEnd;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        const char next = i + 1 < out.size() ? out[i + 1] : '\0';
        switch (state) {
        case code:
            if (c == '/' && next == '/') {
                state = line;
                out[i] = ' ';
            } else if (c == '/' && next == '*') {
                state = block;
                out[i] = ' ';
            } else if (c == 'R' && next == '"' &&
                       (i == 0 || !std::isalnum((unsigned char)out[i - 1]))) {
                const std::size_t open = out.find('(', i + 2);
                if (open == std::string::npos) break;
                rawEnd = ")" + out.substr(i + 2, open - i - 2) + "\"";
                state = raw;
                i = open;
            } else if (c == '"') {
                state = string;
            } else if (c == '\'') {
                state = character;
            }
            break;
        case line:
            if (c == '\n')
                state = code;
            else
                out[i] = ' ';
            break;
        case block:
            if (c == '*' && next == '/') {
                out[i] = out[i + 1] = ' ';
                ++i;
                state = code;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case string:
            if (c == '\\')
                ++i;
            else if (c == '"')
                state = code;
            break;
        case character:
            if (c == '\\')
                ++i;
            else if (c == '\'')
                state = code;
            break;
        case raw:
            if (out.compare(i, rawEnd.size(), rawEnd) == 0) {
                i += rawEnd.size() - 1;
                state = code;
            }
            break;
        }
    }
    return out;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every .cpp and .h file of the program's folders.
inline std::vector<SourceFile> programSources() {
    namespace fs = std::filesystem;
    const fs::path root = TOVRELLE_SOURCE_DIR;
    std::vector<SourceFile> files;
    for (const std::string& folder : programFolders()) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            files.push_back({fs::relative(entry.path(), root).string(),
                             withoutComments(readText(entry.path()))});
        }
    }
    return files;
}
