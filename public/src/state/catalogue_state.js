// The provider registry and the models in use that the pickers offer.

// Provider key -> provider entry. Only grows after the base catalogue load.
export const PROVIDERS = {};

// Models in use, rebuilt by every workflow parse: provider key -> Set and
// account key -> Set of normalized literal model names, in the order met.
export let workflowModelsCache = new Map();
export let workflowModelsByAccount = new Map();

export function setModelsInUse(byProvider, byAccount) {
  workflowModelsCache = byProvider;
  workflowModelsByAccount = byAccount;
}
