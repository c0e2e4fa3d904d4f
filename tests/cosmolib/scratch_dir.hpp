/*
 * Switches the process into its own temporary directory around each test, so relative file names
 * land there.
 */
#pragma once
// A fresh working directory for one test, removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

class ScratchDir : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/cosmo-test-XXXXXX";
        dir = ::mkdtemp(tmpl);
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // Leave before deleting, so the working directory stays valid.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, old;
};
