#include "tools/panelsim/PanelConfiguration.h"
#include "tools/panelsim/PanelSim.h"
#include "tools/panelsim/SampleConfiguration.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(PanelSimUsage(), stdout);
        return 0;
    }
    T_PanelSimOptions options;
    std::string error;
    if (!ParsePanelSimOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "panelsim: %s\n%s", error.c_str(), PanelSimUsage());
        return 2;
    }
    TPanelSim sim(options);
    SetVynShell(&sim);
    if (!options.samplePath.empty())
    {
        // Built under the panel's own model, as it would hold it.
        TVynDB sample;
        BuildSampleConfiguration(sample);
        const bool written = WritePanelConfigurationFile(sample, options.samplePath);
        SetVynShell(nullptr);
        if (!written)
            std::fprintf(stderr, "panelsim: cannot write %s\n", options.samplePath.c_str());
        return written ? 0 : 1;
    }
    if (!sim.Start(error))
    {
        std::fprintf(stderr, "panelsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening %u %u\n", sim.EncipheredPort(), sim.PlainPort());
    std::fflush(stdout);
    sim.Run(STDIN_FILENO);
    SetVynShell(nullptr);
    return 0;
}
