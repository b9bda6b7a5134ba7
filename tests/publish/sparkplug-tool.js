// The reference Sparkplug B codec (Eclipse Tahu's sparkplug-payload) for the tests:
//   node sparkplug-tool.js decode    reads "<topic> <hex payload>" lines on stdin and writes one
//                                    JSON line per message: {"topic", "payload"} with every
//                                    64-bit number as a plain number
//   node sparkplug-tool.js rebirth   writes an NCMD payload asking for a rebirth to stdout
'use strict';
const sparkplug = require('sparkplug-payload').get('spBv1.0');

const plain = (key, value) =>
    value !== null && typeof value === 'object' && typeof value.toNumber === 'function' &&
            'low' in value
        ? value.toNumber()
        : value;

const mode = process.argv[2];
if (mode === 'rebirth') {
    const payload = sparkplug.encodePayload({
        timestamp: Date.now(),
        metrics: [{name: 'Node Control/Rebirth', type: 'Boolean', value: true}],
    });
    process.stdout.write(Buffer.from(payload));
} else if (mode === 'decode') {
    const input = require('fs').readFileSync(0, 'utf8');
    for (const line of input.split('\n')) {
        if (!line)
            continue;
        const space = line.indexOf(' ');
        const topic = line.slice(0, space);
        const payload = sparkplug.decodePayload(Buffer.from(line.slice(space + 1), 'hex'));
        process.stdout.write(JSON.stringify({topic, payload}, plain) + '\n');
    }
} else {
    process.stderr.write('usage: sparkplug-tool.js decode|rebirth\n');
    process.exit(2);
}
