// SPDX-License-Identifier: Apache-2.0
// What any proof string looks like, whatever its settings and path, so a
// wrong answer can be told from no proof at all.
#pragma once

namespace vornkey {

bool InProofForm(const char* answer);

}  // namespace vornkey
