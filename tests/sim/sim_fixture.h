// A small world of two accounts and a caller that dials it.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "sim/world.h"
#include "sim_client.h"
#include "test_dir.h"

struct sim_test : ::testing::Test {
  scratch_dir dir;
  sim_options options;

  void SetUp() override {
    ASSERT_TRUE(sim_add_account(dir.path, {"XTX00001", "SECRET", "T.USER", "Test User", '?', 0}));
    ASSERT_TRUE(sim_add_account(dir.path, {"XTX00002", "OTHER", "O.USER", "Other User", '?', 0}));
  }

  std::unique_ptr<sim_client> dial() {
    int fd = sim_connect_embedded(dir.path, options);
    EXPECT_GE(fd, 0);
    return std::make_unique<sim_client>(fd);
  }

  // Wakes the service and logs on, ending at the first page's prompt.
  static bool log_on(sim_client& c, const std::string& line = "XTX00001,SECRET") {
    c.send(std::string("HHH\r\0", 5));
    if (!c.expect("U#=")) return false;
    c.send(line + std::string("\r\0", 2));
    if (!c.expect("continue?")) return false;
    c.send("\r");
    return c.expect("<H>elp?");
  }

  static sim_letter letter(const std::string& from, const std::string& subject, std::vector<std::string> text) {
    sim_letter l;
    l.from = {from, from == "O.USER" ? "Other User" : "Test User"};
    l.to.push_back({"T.USER", "Test User"});
    l.subject = subject;
    l.text = std::move(text);
    l.year = 1991, l.month = 7, l.day = 21, l.hour = 14, l.minute = 5;
    return l;
  }
};
