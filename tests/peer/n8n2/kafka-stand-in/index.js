'use strict';
// Loads like the real client so n8n starts; any use says why it cannot work.
function unavailable() {
  throw new Error('Kafka is not available in the Tokenwarden test peer');
}
class Unavailable {
  constructor() {
    unavailable();
  }
}
module.exports = {
  KafkaJS: { Kafka: Unavailable, logLevel: {}, CompressionTypes: {}, ErrorCodes: {} },
  Producer: Unavailable,
  KafkaConsumer: Unavailable,
  AdminClient: { create: unavailable },
};
