#pragma once

#include "kov/console/Display.h"
#include "kov/device/Analyser.h"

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
