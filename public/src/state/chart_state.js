// Sort of each chart, and the downgrade ideas last shown (applied by their index).
export const chartState = { chartSort: 'cost', modelChartSort: 'cost', lastSuggestions: [] };
