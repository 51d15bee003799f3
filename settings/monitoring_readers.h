// The hook that a long, repeated operation calls once per repetition, and the readers that
// call it before every read: MonitoringDataReader wraps any reader, MonitoringFileReader is
// a FileReader. The JSON files of the package inspectors are read through the latter, with a
// monitor that lets the evaluation's interrupter stop a long read. Neither owns its monitor.
#pragma once

#include "platform/files/file_streams.h"
#include "platform/streams/data_reader.h"

class RepetitiveOperationMonitor {
 public:
  virtual ~RepetitiveOperationMonitor() = default;
  virtual void OnRepetition() {}
};

class MonitoringDataReader : public DataReader {
 public:
  MonitoringDataReader(DataReader& inner, RepetitiveOperationMonitor& monitor) : inner_(inner), monitor_(monitor) {}

  void Rewind() override { inner_.Rewind(); }
  bool AtEnd() override { return inner_.AtEnd(); }
  void ReadSome(MutableUText& buffer) override {
    monitor_.OnRepetition();
    inner_.ReadSome(buffer);
  }
  void ReadExactly(MutableUText buffer) override {
    monitor_.OnRepetition();
    inner_.ReadExactly(buffer);
  }

 private:
  DataReader& inner_;
  RepetitiveOperationMonitor& monitor_;
};

class MonitoringFileReader : public FileReader {
 public:
  MonitoringFileReader(UnixPlatform::FileReadingPath& path, RepetitiveOperationMonitor& monitor)
      : FileReader(path, 0), monitor_(monitor) {}

  void ReadSome(MutableUText& buffer) override {
    monitor_.OnRepetition();
    FileReader::ReadSome(buffer);
  }
  void ReadExactly(MutableUText buffer) override {
    monitor_.OnRepetition();
    FileReader::ReadExactly(buffer);
  }

 private:
  RepetitiveOperationMonitor& monitor_;
};
