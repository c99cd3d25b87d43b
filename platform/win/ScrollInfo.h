#pragma once

// A window's scroll bars as the system describes them.

#include "platform/win/WindowMessages.h"

namespace Platform
{

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// The request codes in the low word of a scroll message's wParam; the high word carries the
// position for the thumb codes.
constexpr WPARAM SB_LINEUP = 0;
constexpr WPARAM SB_LINEDOWN = 1;
constexpr WPARAM SB_PAGEUP = 2;
constexpr WPARAM SB_PAGEDOWN = 3;
constexpr WPARAM SB_THUMBPOSITION = 4;
constexpr WPARAM SB_THUMBTRACK = 5;
constexpr WPARAM SB_TOP = 6;
constexpr WPARAM SB_BOTTOM = 7;

// A page of nPage positions shows nMin to nMax; the position runs up to nMax - nPage + 1.
struct SCROLLINFO
{
    UINT cbSize{28};
    UINT fMask{0};
    int nMin{0};
    int nMax{0};
    UINT nPage{0};
    int nPos{0};
    int nTrackPos{0};
};

} // namespace Platform
