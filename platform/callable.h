// Callable<F>: the one-operation interface for objects that are called through a base
// (thread-local holders are cleared through it at thread end).
#pragma once

template <typename Function>
class Callable;

template <typename Result, typename... Arguments>
class Callable<Result (*)(Arguments...)> {
 public:
  virtual Result operator()(Arguments... arguments) = 0;
  virtual ~Callable() = default;
};
