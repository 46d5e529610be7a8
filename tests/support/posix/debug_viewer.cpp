/*
 * Answers false to every query; next_message returns at once, without waiting or touching its
 * message.
 */
#include "tests/support/debug_viewer.h"

struct DebugViewer::State {};

DebugViewer::DebugViewer(Objects) : state_(nullptr) {}
DebugViewer::~DebugViewer() = default;
bool DebugViewer::running() const { return false; }
bool DebugViewer::next_message(ViewerMessage*, uint32_t) { return false; }
bool debug_viewer_protocol_available() { return false; }
