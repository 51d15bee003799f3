// ManyVersion: a site version of up to 128 unsigned 32-bit components, most significant first,
// with its comma-separated text, its comparisons (a missing component counts as zero), its
// component-wise combinations and its binary form (a count byte, then the components).
#pragma once

#include <array>
#include <cstdint>

#include "data/numerals/fixed_capacity_text.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_receiver.h"

struct ManyVersion {
  static constexpr std::size_t kComponents = 128;
  // 128 components of 10 digits and 127 commas.
  static constexpr std::size_t kTextCapacity = 1407;

  struct Range {
    const std::uint32_t* begin;
    const std::uint32_t* end;
    std::size_t Length() const { return static_cast<std::size_t>(end - begin); }
  };

  std::array<std::uint32_t, kComponents> components{};

  Range All() const { return {components.data(), components.data() + kComponents}; }
  // The components up to the last non-zero one.
  Range Trimmed() const { return Trim(All()); }

  static Range Trim(Range range);
  static FixedCapacityText<kTextCapacity> Format(Range range);

  static bool Equals(Range a, Range b);
  static bool LessOrEqual(Range self, Range other);
  static bool Greater(Range self, Range other);
  static bool Dominates(Range self, Range other);
  static bool Conflicts(Range a, Range b);
  static ManyVersion ElementwiseMax(Range a, Range b);
  static ManyVersion ElementwiseMin(Range a, Range b);

  // The trimmed components behind a count byte.
  static DataWriter& Write(DataWriter& writer, Range range);
  // RequiredValueWouldOverflow for a count above 128, before any component is read.
  static DataReader& Read(DataReader& reader, std::uint32_t* target);
};

// Decimal numerals separated by commas or whitespace; the first other byte ends the version.
ManyVersion ParseSiteVersionList(UText text);

// The streaming parser: feed the receiver it returns; at End the components after the last
// numeral are zero. Numerals above 32 bits keep their low 32 bits, those above 128 bits become
// 4294967295; components past the 128th are dropped.
class ManyVersionMaker {
 public:
  ManyVersionMaker() : lexer_(*this) {}
  ManyVersionMaker(const ManyVersionMaker&) = delete;
  ManyVersionMaker& operator=(const ManyVersionMaker&) = delete;

  DataReceiver& Receiver(std::uint32_t* target);

 private:
  class Lexer : public DataReceiver {
   public:
    explicit Lexer(ManyVersionMaker& maker) : maker_(maker) {}
    void Begin() override;
    void Receive(UText bytes) override;
    void End() override;

   private:
    enum class State { Between, Numeral, Text };
    void EndNumeral();

    ManyVersionMaker& maker_;
    State state_ = State::Between;
    unsigned __int128 numeral_ = 0;
    bool numeralTooLarge_ = false;
  };

  void AcceptNumeral(std::uint32_t component);
  void AcceptEnd();

  std::uint32_t* target_ = nullptr;
  std::uint32_t* cursor_ = nullptr;
  Lexer lexer_;
};
