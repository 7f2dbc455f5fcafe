// Message: one notification as the notification queue delivers it: its frames, in arrival
// order, and an error that the messaging layer attaches to a message it could not take whole.
//
// The queue never looks inside a message; the agent's message loop joins the frames and
// decodes them. A plain value, moved from the queue receiver to the message loop.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/error.h"

namespace korva::queue {

using Frame = std::vector<std::byte>;

struct Message {
  std::vector<Frame> Frames;
  platform::Error Err;
};

}  // namespace korva::queue
