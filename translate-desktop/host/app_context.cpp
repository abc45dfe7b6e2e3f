/*
 * Builds the context, which keeps only a pointer: the table must outlive it.
 */
#include "host/app_context.h"

namespace voxantra {

AppContext build_app_context(const EmbeddedAssetTable& assets) {
  AppContext context;
  context.assets = &assets;
  return context;
}

}  // namespace voxantra
