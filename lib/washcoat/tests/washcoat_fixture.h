// Shared set-up of the washcoat and surface-model tests: a clean input
// library with a temporary folder, a small species set (three gas species,
// two surface types with three surface species) and golden text for runs
// that end with an input error.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "input/INP_basics.h"
#include "input/INP_link.h"
#include "input/STR_proc.h"
#include "quillax/QXS.h"
#include "quillax/QXSG.h"
#include "quillax/QXSS.h"
#include "washcoat/WC_profile.h"

#include "stop_expectations.h"

class WashcoatTest : public testing::Test {
 protected:
  void SetUp() override {
    INP_init();
    char pattern[] = "/tmp/wc_test_XXXXXX";
    dir_ = mkdtemp(pattern);
    INP_set_path(dir_.string());
    QXS_reset();
    COND_arm(QXS_ERR_SPECIES(), QXS_ERR_THERMO(), QXS_ERR_MECHANISM(), QXS_ERR_MOLDATA());
    QXS_init();
    QXS_set_autoread(false);  // no data files needed
    QXSG_add("H2");
    QXSG_add("O2");
    QXSG_add("H2O");
    if (with_surface_) {
      QXSS_define_type(1, "PT", 2.72e-5);
      QXSS_add("PT(S)", 1, 1);
      QXSS_add("O(S)", 1, 1);
      QXSS_define_type(2, "RH", 1.0e-5);
      QXSS_add("H(S)", 1, 2);
    }
    QXWC_Reset();
  }
  void TearDown() override {
    INP_reset();
    QXS_reset();
    std::filesystem::remove_all(dir_);
  }

  // Writes and opens the main input file "main.inp".
  void open_main(std::string_view content) {
    std::ofstream(dir_ / "main.inp", std::ios::binary) << content;
    ASSERT_TRUE(INP_open(INP_MAIN_FILE, "main.inp"));
  }

  // Opens `content` and reads one diffusion-model element of `model` from it.
  void read_model(std::string_view model, std::string_view content) {
    open_main(content);
    INP_next();
    QXWC_ReadModel(model);
  }

  bool with_surface_ = true;
  std::filesystem::path dir_;
};
