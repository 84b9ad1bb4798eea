// Where the bridge finds the engine jar and the Java launcher: environment, resources, the working folder,
// the executable's folders, a bundle's own runtime.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge_fixture.hpp"
#include "engine_bridge.hpp"
#include "worker_process.hpp"

namespace fs = std::filesystem;

namespace ovra {
namespace {

class ResolveTest : public bridge_test::BridgeTest {};

TEST_F(ResolveTest, JarCandidatesInOrder) {
    const fs::path res = dir_ / "res";
    fs::create_directories(res / "engine");
    fs::create_directories(res / "resources" / "engine");
    const fs::path cwd = dir_ / "work";
    fs::create_directories(cwd);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(cwd);
    const std::string exe_dir = fs::read_symlink("/proc/self/exe").parent_path().string();
    const std::string dev = std::string(OVRA_SOURCE_DIR) + "/src/../engine/target/ovra-engine-all.jar";

    // The environment's value comes first even when it names a directory.
    ::setenv("OVRA_ENGINE_JAR", dir_.c_str(), 1);
    const std::vector<std::string> expected = {
        dir_.string(),
        (res / "engine/ovra-engine-all.jar").string(),
        (res / "resources/engine/ovra-engine-all.jar").string(),
        (cwd / "engine/target/ovra-engine-all.jar").string(),
        cwd.string() + "/../engine/target/ovra-engine-all.jar",
        exe_dir + "/resources/engine/ovra-engine-all.jar",
        exe_dir + "/../Resources/engine/ovra-engine-all.jar",
        dev,
    };
    EXPECT_EQ(engine_detail::jar_candidates(res.string(), false), expected);
    // A bundle: the environment, its resources and the executable's own folders only.
    const std::vector<std::string> bundled = {expected[0], expected[1], expected[2], expected[5], expected[6]};
    EXPECT_EQ(engine_detail::jar_candidates(res.string(), true), bundled);

    // The packaged copy in resources/engine is found before anything after it.
    std::ofstream(res / "resources" / "engine" / "ovra-engine-all.jar") << "x";
    auto packaged = EngineBridge::resolve_jar_path(res.string());
    ASSERT_TRUE(packaged.ok());
    EXPECT_EQ(packaged.value(), (res / "resources/engine/ovra-engine-all.jar").string());

    // A symbolic link to a regular file in the environment wins over the packaged copy; a dangling one does not.
    fs::create_symlink(jar_, dir_ / "link.jar");
    ::setenv("OVRA_ENGINE_JAR", (dir_ / "link.jar").c_str(), 1);
    EXPECT_EQ(EngineBridge::resolve_jar_path(res.string()).value(), (dir_ / "link.jar").string());
    fs::create_symlink(dir_ / "gone.jar", dir_ / "dangling.jar");
    ::setenv("OVRA_ENGINE_JAR", (dir_ / "dangling.jar").c_str(), 1);
    EXPECT_EQ(EngineBridge::resolve_jar_path(res.string()).value(),
              (res / "resources/engine/ovra-engine-all.jar").string());

    // No environment, no resource directory, an unreadable working directory: the executable's come first.
    ::unsetenv("OVRA_ENGINE_JAR");
    const fs::path doomed = dir_ / "doomed";
    fs::create_directories(doomed);
    fs::current_path(doomed);
    fs::remove(doomed);
    const auto exe_first = engine_detail::jar_candidates(std::nullopt, false);
    fs::current_path(old_cwd);
    const std::vector<std::string> expected_exe_first = {
        exe_dir + "/resources/engine/ovra-engine-all.jar",
        exe_dir + "/../Resources/engine/ovra-engine-all.jar",
        dev,
    };
    EXPECT_EQ(exe_first, expected_exe_first);
}

TEST(JarNotFound, MessageListsEveryCandidateQuoted) {
    EXPECT_EQ(engine_detail::jar_not_found_message({"/a/x.jar", "b\"c"}),
              "Could not locate ovra-engine-all.jar. Checked: [\"/a/x.jar\", \"b\\\"c\"]");
}

TEST_F(ResolveTest, JavaLauncherFallbacks) {
    EngineBridge bridge(jar_.string());
    EXPECT_EQ(bridge.resolve_java_bin(), FAKE_WORKER);

    // A link to a regular file is a launcher; a dangling link is passed over.
    fs::create_symlink(FAKE_WORKER, dir_ / "java-link");
    ::setenv("OVRA_JAVA_BIN", (dir_ / "java-link").c_str(), 1);
    EXPECT_EQ(bridge.resolve_java_bin(), (dir_ / "java-link").string());
    fs::create_symlink(dir_ / "gone", dir_ / "java-dangling");
    ::setenv("OVRA_JAVA_BIN", (dir_ / "java-dangling").c_str(), 1);
    EXPECT_EQ(bridge.resolve_java_bin(), "java");

    ::setenv("OVRA_JAVA_BIN", (dir_ / "missing").c_str(), 1);
    EXPECT_EQ(bridge.resolve_java_bin(), "java");

    // Without a runtime beside the jar, a bundle names its own runtime rather than any "java" on the
    // search path.
    const std::string exe_dir = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(engine_detail::java_bin_for(jar_.string(), false), "java");
    EXPECT_EQ(engine_detail::java_bin_for(jar_.string(), true), exe_dir + "/resources/engine/jre/bin/java");

    fs::create_directories(dir_ / "jre" / "bin");
    std::ofstream(dir_ / "jre" / "bin" / "java") << "#!/bin/sh\n";
    EXPECT_EQ(bridge.resolve_java_bin(), (dir_ / "jre/bin/java").string());
    EXPECT_EQ(engine_detail::java_bin_for(jar_.string(), true), (dir_ / "jre/bin/java").string());
}

TEST(BundleMarker, AFolderIsABundleWhenItHoldsTheMarkerFile) {
    const fs::path dir = fs::temp_directory_path() / ("ovra-bundle-test-" + uuid_v4_hex());
    fs::create_directories(dir);
    EXPECT_FALSE(is_bundle_dir(dir.string()));
    fs::create_directories(dir / kBundleMarker);  // a folder of that name is not the marker
    EXPECT_FALSE(is_bundle_dir(dir.string()));
    fs::remove(dir / kBundleMarker);
    std::ofstream(dir / kBundleMarker) << "";
    EXPECT_TRUE(is_bundle_dir(dir.string()));
    fs::remove_all(dir);
    // The test executable lives in the build tree, which is no bundle.
    EXPECT_FALSE(running_from_bundle());
    EXPECT_EQ(executable_dir(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace ovra
