// A caller's line for in-process tests: our comm driver loaded for real and
// one end of a socket pair registered as the port; the test is the caller
// at the other end. Also gives the test a private runtime directory, so the
// instance names it takes are its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

class RemoteLineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Sends bytes as the caller.
    void send(const std::string& bytes);
    // Hangs up the caller's side.
    void hang_up();

    int peer = -1;  // the caller's end
    TempDir runtime_dir;
};
