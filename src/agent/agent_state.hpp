#pragma once
namespace tovrin {
class AgentState {};
} // namespace tovrin
