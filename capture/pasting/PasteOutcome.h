#pragma once

#include <memory>
#include <string>
#include <vector>

class PasteboardContents;

// How a paste of one or more clippings ended: whether every clipping arrived, and for each
// that didn't (it stays in the queue), why. A completion that only wants to know whether the
// paste went through whole may take a bool: the outcome converts to `pasted`.
//
//     paster->pasteBatch(clippings, rows, [](const PasteOutcome& outcome) {
//         for (const auto& [clipping, reason] : outcome.notPasted) ...
//     });
struct PasteOutcome {
    enum class Reason {
        // The front application asked about it (its kinds of data) and took none of them.
        declined,
        // The front application asked nothing of it in time: maybe the keys didn't reach it.
        notFetched,
        // The paste keys couldn't be pressed.
        keysNotPressed,
        // The clipboard refused the clipping (another application had taken it).
        refused,
        // Not tried: the paste stopped at a clipping before it.
        notTried,
    };
    struct NotPasted {
        std::shared_ptr<PasteboardContents> clipping;
        Reason reason;

        bool operator==(const NotPasted&) const = default;
    };

    PasteOutcome(bool pasted = true) : pasted(pasted) {}
    operator bool() const { return pasted; }

    // Every clipping was pasted.
    bool pasted = true;
    // The clippings not pasted, in the batch's order.
    std::vector<NotPasted> notPasted;
    // The name of the application in front when a clipping wasn't pasted (empty when
    // the desktop names none).
    std::string application;
};
