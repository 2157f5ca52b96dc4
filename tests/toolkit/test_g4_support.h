// Shared set-up for the entry-field tests: a fresh headless screen, an empty
// key script and one window shown at a known place, plus helpers that read
// the screen back relative to that window.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/video.h"
#include "toolkit/g4.h"
#include "toolkit/g4key.h"
#include "toolkit/w4.h"

// The form window's inner area starts at screen row 5, column 10.
constexpr int kTop = 5;
constexpr int kLeft = 10;

class FormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        w4reset();
        plat_video_reset();
        plat_script_clear();
        w4init(5, 0, 0);
        window = w4define(kTop, kLeft, kTop + 9, kLeft + 59);
        w4activate(window);
        g4set_insert_mode(0);
        g4bell(0);
    }
    void TearDown() override {
        plat_script_clear();
        w4reset();
    }

    // `n` characters of the screen at window position (row, column).
    static std::string at(int row, int column, int n) {
        return plat_screen_row(kTop + row)
            .substr(static_cast<size_t>(kLeft + column), static_cast<size_t>(n));
    }
    static int attr_at(int row, int column) { return plat_screen_attr(kTop + row, kLeft + column); }

    static void keys(const std::vector<int>& k) { plat_script_keys(k); }
    static void text(const char* t) { plat_script_text(t); }

    int window = -1;
};
