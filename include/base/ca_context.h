// CCA_Context: the base library's process context. One per process, shared by
// the host and every plug-in that links the base library; whoever creates it
// is expected to destroy it.
#pragma once

#include "base/ca_export.h"

class ZMBASE_API CCA_Context {
 public:
  // The process context, or null when none has been created.
  static CCA_Context* Get();
  // Creates the process context unless one exists.
  static void Create();
  // Destroys the process context, if any.
  static void Destroy();

 private:
  CCA_Context() = default;
  ~CCA_Context() = default;
};
