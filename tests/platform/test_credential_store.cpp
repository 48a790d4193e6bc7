// The Secret Service credential store: a real round trip on the session bus, and "unavailable"
// when no bus answers.

#include <gtest/gtest.h>

#include <Poco/UUIDGenerator.h>

#include "platform/CredentialStore.h"
#include "support/SettingsTestEnv.h"

using Zarvex::Platform::SecretServiceStore;
using Zarvex::Platform::SecretStatus;

namespace {

// Unique per run, so parallel test runs on one keyring never meet.
std::string account(const std::string& name) {
    return "/tmp/zvtest/" + Poco::UUIDGenerator::defaultGenerator().createRandom().toString() + "/" + name;
}

TEST(SecretService, StoresReplacesAndKeepsAccountsApart) {
    if (!zvtest::haveSessionBus()) GTEST_SKIP() << "no D-Bus session bus: run under scripts/test for the real store";
    SecretServiceStore store;
    const std::string a = account("a");
    const std::string b = account("b");
    std::string value = "untouched";
    ASSERT_EQ(store.read(a, value), SecretStatus::NotFound) << "is a Secret Service running and unlocked?";
    EXPECT_EQ(value, "untouched");
    ASSERT_TRUE(store.write(a, "seed-one"));
    ASSERT_TRUE(store.write(b, "seed-b"));
    ASSERT_TRUE(store.write(a, "seed-two"));
    EXPECT_EQ(store.read(a, value), SecretStatus::Found);
    EXPECT_EQ(value, "seed-two");
    EXPECT_EQ(store.read(b, value), SecretStatus::Found);
    EXPECT_EQ(value, "seed-b");
}

// The child part runs without any way to reach a session bus.
TEST(SecretService, UnavailableWithoutSessionBus) {
    if (zvtest::inChildRun()) {
        SecretServiceStore store;
        std::string value = "untouched";
        EXPECT_EQ(store.read(account("x"), value), SecretStatus::Unavailable);
        EXPECT_EQ(value, "untouched");
        EXPECT_FALSE(store.write(account("x"), "seed"));
        return;
    }
    zvtest::TempDir runtime;
    EXPECT_EQ(zvtest::runInChild(zvtest::noSessionBus(runtime.str())), 0);
}

}  // namespace
