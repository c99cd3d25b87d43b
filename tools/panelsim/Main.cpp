#include "kov/runtime/Config.h"
#include "kov/runtime/FileReplacement.h"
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
    // The library's settings file (read by the keypad's bus) lives beside the panel's file,
    // never in the folder panelsim was started from; without one, it reads none.
    const std::string& panelFile = !options.configPath.empty() ? options.configPath : options.savePath;
    const std::string settingsFile = panelFile.empty()
                                         ? std::string("/dev/null")
                                         : KovLibrary::TFileReplacement::FolderOf(panelFile) + "/config.txt";
    KovLibrary::TConfig::SetConfigFile(settingsFile.c_str());
    TPanelSim sim(options);
    SetVynShell(&sim);
    if (!options.samplePath.empty())
    {
        // Built under the panel's own model, as it would hold it.
        TVynDB sample;
        BuildSampleConfiguration(sample, sim.ProductCodeValue());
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
