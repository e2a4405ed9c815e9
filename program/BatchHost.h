#pragma once
// The host through which another program drives Quellograph over the batch link: with the
// option file "Batch.On" in the home folder (first line the link folder, an optional second
// line the receiver role, 1 or 3, an optional third the number of connections that share the
// link files) it opens the link, shows its log window and serves the partner's commands with
// what the program already does, one reply line each.

class Quellograph;

namespace Batch {
class BatchComm;
}

namespace BatchHost {

// Once the program's interface is ready; does nothing without "Batch.On".
void Start(Quellograph* program);
// The link of the running host; null without one.
Batch::BatchComm* link();

}  // namespace BatchHost
