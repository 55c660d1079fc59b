// The guards as the service last answered: whether it has them at all (an
// older service answers 404), the rules and the trips.
import { createStore } from '../core/store.js';

export const guardStore = createStore({ available: false, rules: [], trips: [], failed: false });
