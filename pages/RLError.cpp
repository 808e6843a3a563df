// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLError.h"

#include "pages/RLMessages.h"

namespace folha {

// Detail fills the InternalError text in the language current at construction.
ERLInternalError::ERLInternalError(const std::string& Detail) : ERLError(RLMsg(TRLMsg::InternalError, Detail)) {}

}  // namespace folha
