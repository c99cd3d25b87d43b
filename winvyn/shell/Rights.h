/*
 * Gives each right of a program user its own bit in a 32-bit word, so that rights are joined with
 * OR and tested with AND.
 */
#pragma once

#include <cstdint>

// The program users' rights, one bit each.
inline constexpr std::uint32_t RIGHT_MAIN_USER = 1;
inline constexpr std::uint32_t RIGHT_CHANGE_CONFIG = 2;
inline constexpr std::uint32_t RIGHT_DELETE_CONFIG = 4;
inline constexpr std::uint32_t RIGHT_VIEW_LOG = 8;
inline constexpr std::uint32_t RIGHT_ARM_AREAS = 16;
inline constexpr std::uint32_t RIGHT_DISARM_AREAS = 32;
inline constexpr std::uint32_t RIGHT_RESTART_PANEL = 64;
inline constexpr std::uint32_t RIGHT_REMOTE_KEYPAD = 128;
inline constexpr std::uint32_t RIGHT_VIEW_USER_CODES = 256;
inline constexpr std::uint32_t RIGHT_OPEN_OTHERS_FILES = 512;
inline constexpr std::uint32_t RIGHT_USER_CONFIG_ONLY = 1024;
// The bits from 1 to 256 added up; 512 and 1024 are not included.
inline constexpr std::uint32_t ALL_RIGHTS = 511;
