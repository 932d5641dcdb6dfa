/*
 * Checks the service state rules without any windows: StateCode must turn each condition of a
 * ServiceQuery into its code, StateRowOf must give that code's text key and icon, and Buttons must
 * enable start, stop and register and pick the register caption from the code, the query-only flag
 * and whether the program path is empty. Each state case starts from a registered, running service
 * and changes one thing, so the case shows which condition leads to which code.
 */
#include "service/service_state.h"

#include <gtest/gtest.h>

namespace vqr::service {
namespace {

TEST(ServiceStateTest, EveryCodeFromItsConditions) {
  // Builds the baseline query, running and named kServiceName with no last error, which gives code
  // 9, then applies `change` so each case differs from that baseline only where it says.
  const auto with = [](auto change) {
    ServiceQuery q;
    q.running = true;
    q.service_name = kServiceName;
    change(q);
    return q;
  };
  // Each case pairs a query with the code it must give and the row that code must look up; the
  // last case sets two failures at once to pin the order in which the conditions are checked.
  struct Case {
    ServiceQuery query;
    int code;
    const char* text;
    const char* icon;
  } cases[] = {
      {with([](ServiceQuery& q) { q.manager_opened = false; }), 1, "SCMNOACCESS", "ICO_SCM_ERR"},
      {with([](ServiceQuery& q) { q.service_opened = false; }), 2, "SCMNOSERVICE", "ICO_SCM_ERR"},
      {with([](ServiceQuery& q) { q.status_read = false; }), 3, "SCMNOSTATUS", "ICO_SCM_ERR"},
      {with([](ServiceQuery& q) { q.interactive = false; }), 4, "SCMNOINTERACTIVE", "ICO_SCM_ERR"},
      {with([](ServiceQuery& q) { q.running = false, q.stopped = true; }), 5, "SCMSTOPPED",
       "ICO_SCM_STOPPED"},
      {with([](ServiceQuery& q) { q.running = false; }), 6, "SCMUNKNOWN", "ICO_SCM_STOPPED"},
      {with([](ServiceQuery& q) { q.last_error = "the relay cannot be reached"; }), 7, "SCMCONNERR",
       "ICO_SCM_ERR"},
      {with([](ServiceQuery& q) { q.service_name.clear(), q.last_error = "CONNECTED"; }), 8,
       "SCMNOTREGISTERED", "ICO_SCM_ERR"},
      {with([](ServiceQuery&) {}), 9, "SCMRUNNING", "ICO_SCM_OK"},
      {with([](ServiceQuery& q) { q.last_error = "CONNECTED"; }), 10, "SCMCONNECTED",
       "ICO_SCM_WORKING"},
      // The earlier failure wins over the later ones.
      {with([](ServiceQuery& q) { q.manager_opened = q.service_opened = false; }), 1, "SCMNOACCESS",
       "ICO_SCM_ERR"},
  };
  // SCOPED_TRACE labels a failure with the expected code, since all cases share these three
  // expectations.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(StateCode(c.query), c.code);
    EXPECT_STREQ(StateRowOf(c.code).text_key, c.text);
    EXPECT_STREQ(StateRowOf(c.code).icon, c.icon);
  }
  // StateCode never yields 0, so its "not queried yet" row is checked apart from the cases.
  EXPECT_STREQ(StateRowOf(0).text_key, "SCMQUERYING");
  EXPECT_STREQ(StateRowOf(0).icon, "ICO_SCM_STOPPED");
}

TEST(ServiceStateTest, ButtonsFollowTheStateQueryOnlyAndTheProgramPath) {
  using C = RegisterCaption;
  // `no_path` stands for an empty program path; `want` lists start, stop, register and caption in
  // the field order of ButtonStates.
  struct Case {
    int code;
    bool query_only, no_path;
    ButtonStates want;
  } cases[] = {
      {0, false, false, {false, false, false, C::kRegister}},
      {1, false, false, {false, false, false, C::kRegister}},
      {6, false, false, {false, false, false, C::kRegister}},
      // Without the service only registering is possible, and only with a known program path.
      {2, false, false, {false, false, true, C::kRegister}},
      {2, false, true, {false, false, false, C::kRegister}},
      {3, false, false, {false, false, true, C::kRegister}},
      {4, false, false, {true, true, true, C::kUnchanged}},
      {5, false, false, {true, false, true, C::kUnregister}},
      {7, false, false, {false, true, false, C::kUnchanged}},
      {8, false, false, {false, true, false, C::kUnchanged}},
      {9, false, false, {false, true, false, C::kUnchanged}},
      {10, false, false, {false, true, false, C::kUnchanged}},
      // Query only: nothing, whatever the state.
      {5, true, false, {false, false, false, C::kUnregister}},
      {9, true, false, {false, false, false, C::kUnchanged}},
      {2, true, false, {false, false, false, C::kRegister}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.query_only << " " << c.no_path);
    // The query-only cases expect every button off while the caption still follows the code, so a
    // window can show the right label on a disabled button.
    const ButtonStates b = Buttons(c.code, c.query_only, c.no_path);
    EXPECT_EQ(b.start, c.want.start);
    EXPECT_EQ(b.stop, c.want.stop);
    EXPECT_EQ(b.register_button, c.want.register_button);
    EXPECT_EQ(b.caption, c.want.caption);
  }
}

}  // namespace
}  // namespace vqr::service
