#pragma once
// What the tests' question dialogs check of the buttons a caller offers, as a real box would
// show them: at least one button, and an answer only by a button that is shown.

#include "winvyn/model/VynShell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace PromptButtons
{
// The button that gives the result; 0 for none.
inline std::uint16_t ButtonOf(int result)
{
    switch (result)
    {
    case MR_OK:
        return MB_OK;
    case MR_CANCEL:
        return MB_CANCEL;
    case MR_ABORT:
        return MB_ABORT;
    case MR_RETRY:
        return MB_RETRY;
    case MR_IGNORE:
        return MB_IGNORE;
    case MR_YES:
        return MB_YES;
    case MR_NO:
        return MB_NO;
    default:
        return 0;
    }
}

// What a user who turns the question down presses: No, else Cancel, else Abort, else OK.
inline int Decline(T_MsgDlgButtons buttons)
{
    if (buttons & MB_NO)
        return MR_NO;
    if (buttons & MB_CANCEL)
        return MR_CANCEL;
    if (buttons & MB_ABORT)
        return MR_ABORT;
    return MR_OK;
}

// A test failure when the box offers no button.
inline void CheckOffered(const std::string& text, T_MsgDlgButtons buttons)
{
    if (buttons.Bits() == 0)
        ADD_FAILURE() << "a box without buttons: " << text;
}

// A test failure when the scripted answer is of a button that the box does not offer.
inline void CheckAnswer(const std::string& text, T_MsgDlgButtons buttons, int answer)
{
    if (buttons.Bits() != 0 && (buttons.Bits() & ButtonOf(answer)) == 0)
        ADD_FAILURE() << "answer " << answer << " to a box offering buttons " << buttons.Bits() << ": "
                      << text;
}
} // namespace PromptButtons
