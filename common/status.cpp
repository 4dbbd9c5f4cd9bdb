/*
 * Builds and reads statuses whose shared, immutable state is null for success. The accessors
 * therefore test ok() before they touch state_, and a non-zero err marks a system failure, which
 * selects both the words and the kind of GateFailure made.
 */
#include "common/status.h"

#include <cstring>

namespace gate {

namespace {
// step() and path() return references, so an ok status needs a string that outlives the call.
const std::string kEmpty;
}  // namespace

Status Status::FromErrno(int err, std::string step, std::string path) {
  if (err == 0) return Status();
  // Must come before the return, which moves path away.
  const int number = FailureNumberForErrno(err, path);
  return Status(State{number, err, std::move(step), std::move(path), {}});
}

Status Status::Failed(int number, std::string step, std::string path, std::string detail) {
  return Status(State{number, 0, std::move(step), std::move(path), std::move(detail)});
}

const std::string& Status::step() const { return ok() ? kEmpty : state_->step; }
const std::string& Status::path() const { return ok() ? kEmpty : state_->path; }
int Status::err() const { return ok() ? 0 : state_->err; }
int Status::number() const { return ok() ? 0 : state_->number; }

std::string Status::Words() const {
  if (ok()) return {};
  if (state_->err != 0) return std::strerror(state_->err);
  return state_->detail.empty() ? std::string(FailureText(state_->number)) : state_->detail;
}

std::string Status::ToString() const {
  if (ok()) return "ok";
  std::string text = state_->step;
  if (!state_->path.empty()) text += (text.empty() ? "" : " ") + state_->path;
  return text + ": " + Words();
}

Status Status::WithStep(std::string step) const {
  if (ok()) return *this;
  // Edits a copy, because other Status objects may share the const original.
  State state = *state_;
  state.step = std::move(step);
  return Status(std::move(state));
}

GateFailure Status::ToFailure(std::string hint) const {
  if (state_->err != 0) return GateFailure::FromErrno(state_->err, state_->step, state_->path, std::move(hint));
  return GateFailure(state_->number, state_->step, state_->path, std::move(hint));
}

}  // namespace gate
