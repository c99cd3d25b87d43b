#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// Writes to several files of one folder made as one unit. The writes go first into a journal
// beside the files, put in place whole by a rename; then into the files, which are synced; then
// the journal goes. Whatever stops a unit half-way, Recover at the next start makes it whole:
// a journal in place holds every write of its unit (made twice they change nothing), and one
// not in place was never begun. The files must be held (locked) by the writer while a unit is
// made. Not locked: one thread at a time.
class TWriteJournal
{
public:
    // Bytes for a file of the journal's folder, named without the folder, at an offset the file
    // already reaches.
    struct T_Write
    {
        std::string name;
        std::size_t offset;
        std::span<const unsigned char> bytes;
    };

    // The journal's path; its folder is the files'.
    explicit TWriteJournal(std::string path) : m_path(std::move(path)) {}

    // Puts the writes in the journal and the journal on the disk; false, with no journal in
    // place, when that fails: the unit is then not begun (true when a journal put in place by a
    // commit that then failed could not be taken away).
    [[nodiscard]] bool Begin(const std::vector<T_Write>& writes);
    // The unit's writes are in the files and synced: the journal goes.
    [[nodiscard]] bool End();

    // Makes the unit of a journal in place whole in its files, syncs them and removes the
    // journal; removes what a Begin that was stopped left. False when a journal stays: a file
    // of it is held by another process, which makes the unit whole itself.
    [[nodiscard]] static bool Recover(const std::string& path);

private:
    std::string m_path;
};
