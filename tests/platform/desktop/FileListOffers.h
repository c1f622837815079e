#pragma once

// What programs offer for files copied in them, byte for byte: the real offers of PCManFM
// 1.3 (read back with `xclip -o -selection clipboard -t <target> | od -c` after a copy in
// it), a list as RFC 2483 writes it, and the line ends other programs use. Each with the
// files it names.
#include <string>
#include <utility>
#include <vector>

struct FileListOffer {
    const char* name;
    // Each offered target with its bytes, in the order of the owner's list.
    std::vector<std::pair<std::string, std::string>> targets;
    std::vector<std::string> uris;
};

inline std::vector<FileListOffer> fileListOffers() {
    using namespace std::string_literals;
    const std::string folder = "file:///tmp/i62/files/";
    const std::vector<std::string> six = {folder + "a.txt",      folder + "b.txt",
                                          folder + "big300.pdf", folder + "c.txt",
                                          folder + "d.txt",      folder + "report-file.txt"};
    std::string sixList, sixCopied = "copy\n";
    for (std::size_t i = 0; i < six.size(); ++i) {
        // Lines ended by CRLF, the last one by a NUL (the copied-files list: LF and a NUL).
        sixList += six[i] + (i + 1 < six.size() ? "\r\n"s : "\0"s);
        sixCopied += six[i] + (i + 1 < six.size() ? "\n"s : "\0"s);
    }
    return {
        {"PCManFM, one file",
         {{"text/uri-list", folder + "report-file.txt\0"s},
          {"x-special/gnome-copied-files", "copy\n" + folder + "report-file.txt\0"s}},
         {folder + "report-file.txt"}},
        {"PCManFM, six files",
         {{"text/uri-list", sixList}, {"x-special/gnome-copied-files", sixCopied}},
         six},
        {"a list as RFC 2483 writes it: CRLF, a comment",
         {{"text/uri-list", "# two files\r\nfile:///home/u/a%20b.txt\r\nfile:///home/u/c.txt\r\n"}},
         {"file:///home/u/a%20b.txt", "file:///home/u/c.txt"}},
        {"lines ended by LF, blank lines and trailing blanks",
         {{"text/uri-list", "file:///home/u/a.txt \n\nfile:///home/u/b.txt\t\n \n\n"}},
         {"file:///home/u/a.txt", "file:///home/u/b.txt"}},
        {"lines ended by NULs, more NULs after",
         {{"text/uri-list", "file:///home/u/a.txt\0file:///home/u/b.txt\0\0\0"s}},
         {"file:///home/u/a.txt", "file:///home/u/b.txt"}},
        {"only the copied-files list, of a cut",
         {{"x-special/gnome-copied-files", "cut\nfile:///home/u/moved.txt\nfile:///home/u/too"}},
         {"file:///home/u/moved.txt", "file:///home/u/too"}},
    };
}
