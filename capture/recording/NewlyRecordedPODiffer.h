#pragma once

#include <memory>

class POEventer;

// A debugging aid: while "DiffNewlyRecordedContents" is set, logs each newly recorded
// clipping beside the one recorded before it, to see what another application's copy
// really put on the pasteboard.
class NewlyRecordedPODiffer {
public:
    NewlyRecordedPODiffer();
    ~NewlyRecordedPODiffer();
    NewlyRecordedPODiffer(const NewlyRecordedPODiffer&) = delete;
    NewlyRecordedPODiffer& operator=(const NewlyRecordedPODiffer&) = delete;

private:
    std::unique_ptr<POEventer> poEventer_;
};
