// Page-wide state shared by the page's modules.
export const pageState = {
  // The last workflow load reached n8n.
  connOk: false,
  // The table lists inactive workflows too.
  includeInactive: false,
  // The connection's n8n release as /api/n8n/version answered; null: unknown.
  n8nVersion: null,
};
