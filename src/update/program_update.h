// The version adjustment of vqr_k, wired into its session: AddTo installs it as the join's version
// adjustment before the session is built, Bind gives it the session's internet session and
// server list once they exist. Until bound, and without an HTTP way, it does nothing.
//
// Threads: AddTo and Bind on the program's control thread before the join; AdjustVersion on the
// join's thread.
#pragma once

#include <memory>
#include <string_view>

#include "app/program.h"
#include "session/login_hooks.h"

namespace vqr::session {
struct SessionSubsystemsOptions;
class SessionSubsystems;
}  // namespace vqr::session

namespace vqr::update {

class HttpProgramFetch;
class VersionAdjuster;

class ProgramUpdate final : public session::VersionAdjustment {
 public:
  // `context` must outlive this object.
  explicit ProgramUpdate(app::ProgramContext& context);
  ~ProgramUpdate() override;
  ProgramUpdate(const ProgramUpdate&) = delete;
  ProgramUpdate& operator=(const ProgramUpdate&) = delete;

  void AddTo(session::SessionSubsystemsOptions& features);
  // `session` must outlive this object's use.
  void Bind(session::SessionSubsystems& session);

  // session::VersionAdjustment
  bool AdjustVersion(std::string_view version) override;

 private:
  app::ProgramContext& context_;
  std::unique_ptr<HttpProgramFetch> fetch_;
  std::unique_ptr<VersionAdjuster> adjuster_;
};

}  // namespace vqr::update
