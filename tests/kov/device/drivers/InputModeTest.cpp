/*
 * Checks which input modes count as antimask, that the mode set keeps only values within its
 * range, and that the antimask test can be found by its plain name in the loaded library.
 */
#include "kov/device/drivers/InputMode.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace KovLibrary;

TEST(InputMode, OnlySeventeenAndEighteenAreAntimask)
{
    // The counter is wider than the mode: a std::uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned mode = 0; mode <= 255; ++mode)
        EXPECT_EQ(IsAntimaskInputMode(static_cast<std::uint8_t>(mode)), mode == 17 || mode == 18) << mode;
}

TEST(InputMode, TheSetIgnoresValuesAboveTheRange)
{
    TInputModeSet set;
    // 22 is the highest mode kept; adding it last shows that the ignored values do not upset the
    // chain.
    set.Add(23).Add(255).Add(22);
    EXPECT_TRUE(set.Contains(22));
    EXPECT_FALSE(set.Contains(23));
    EXPECT_FALSE(set.Contains(255));
}

TEST(InputMode, TheProgramBindsTheTestByNameFromTheLibrary)
{
    // The library the test binary was linked with, already loaded: looked up by its name.
    void* library = dlopen("libkov.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    using T_Test = bool (*)(std::uint8_t);
    auto test = reinterpret_cast<T_Test>(dlsym(library, "IsAntimaskInputMode"));
    ASSERT_NE(test, nullptr) << dlerror();
    EXPECT_TRUE(test(17));
    EXPECT_TRUE(test(18));
    EXPECT_FALSE(test(16));
    EXPECT_FALSE(test(200));
    // Gives back only the reference taken by dlopen; the library stays loaded for the test binary.
    dlclose(library);
}
