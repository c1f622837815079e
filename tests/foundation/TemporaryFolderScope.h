#pragma once

// Points the temporary folder ($TMPDIR) at a fresh scratch folder while it lives, so code
// that makes temporary files can be checked without touching the real temporary folder.

#include "tests/support/ScratchFolder.h"

#include <cstdlib>
#include <optional>
#include <string>

class TemporaryFolderScope {
public:
    TemporaryFolderScope() {
        if (const char* previous = std::getenv("TMPDIR")) previous_ = previous;
        setenv("TMPDIR", scratch_.path().c_str(), 1);
    }
    ~TemporaryFolderScope() {
        if (previous_)
            setenv("TMPDIR", previous_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    TemporaryFolderScope(const TemporaryFolderScope&) = delete;
    TemporaryFolderScope& operator=(const TemporaryFolderScope&) = delete;

    const ScratchFolder& folder() const { return scratch_; }

private:
    ScratchFolder scratch_;
    std::optional<std::string> previous_;
};
