#pragma once

#include <boost/signals2/connection.hpp>

namespace OV {
class PasteboardClipboard;
class Clipboard;
} // namespace OV
class PasteboardRecorder;

// Connects a clipboard's signals to its recorder: each change starts a recording, and each
// poll makes the application in front the recorder's only source candidate. The change
// signal fires before the poll's, so a change is judged against the application in front
// one poll earlier. Going away disconnects both.
class PRHelper {
public:
    PRHelper(PasteboardRecorder& recorder, OV::PasteboardClipboard& clipboard);
    virtual ~PRHelper() = default;
    PRHelper(const PRHelper&) = delete;
    PRHelper& operator=(const PRHelper&) = delete;

    virtual void clipboardChanged(OV::Clipboard& clipboard);
    virtual void clipboardPolled(OV::PasteboardClipboard& clipboard, bool changed);

private:
    PasteboardRecorder& recorder_;
    boost::signals2::scoped_connection changed_;
    boost::signals2::scoped_connection polled_;
};
