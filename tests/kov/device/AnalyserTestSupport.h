#pragma once

#include "kov/console/Display.h"
#include "kov/console/Line.h"
#include "kov/device/analysers/Analyser.h"

#include <memory>
#include <string>
#include <vector>

// An analyser on a display of its own, and what the display shows as one text.
template <typename T> struct TAnalyserRig
{
    TAnalyserRig() : analyser(std::make_unique<T>(&display)) {}

    void Feed(const std::string& bytes)
    {
        analyser->AnalyseData(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<unsigned short>(bytes.size()));
    }
    std::string Shown()
    {
        std::string all;
        for (std::uint16_t n = 1; n <= display.NrOfLines(); ++n)
        {
            std::string line = display.Line(n) ? display.Line(n) : "";
            line.erase(line.find_last_not_of(' ') + 1);
            all += line + "\n";
        }
        return all;
    }
    // The text colour of the first piece of screen text that holds the words; -1 when none does.
    long ColourOf(const std::string& words)
    {
        KovLibrary::TScreenBuffer& screen = display.Screen();
        KovLibrary::TLockGuard guard(screen);
        for (unsigned n = 1; n <= screen.Count(); ++n)
            for (KovLibrary::TLinePart* part = screen.LineAt(n) ? screen.LineAt(n)->FirstPart() : nullptr;
                 part; part = part->Next())
                if (part->Text() && std::string(part->Text()).find(words) != std::string::npos)
                    return static_cast<long>(part->TextColor());
        return -1;
    }
    // Every answer block, each taken off as the owner does once it has sent it.
    std::vector<std::string> Answers()
    {
        std::vector<std::string> blocks;
        while (unsigned short n = analyser->TxBufferSize())
        {
            blocks.emplace_back(reinterpret_cast<const char*>(analyser->TxData()), n);
            analyser->DataAck();
        }
        return blocks;
    }

    KovLibrary::TDisplay display;
    std::unique_ptr<T> analyser;
};
