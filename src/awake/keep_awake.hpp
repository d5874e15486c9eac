#pragma once
namespace tovrin {
class KeepAwake {};
} // namespace tovrin
