// Writes page objects and forms as a page and a user's tools write them with node (WrittenMessages.h).
// Each line of standard input is one batch:
//   {"objects": [{"value": value, "members": [[name, value], …]}, …], "forms": [[[name, value], …], …]}
// and each answer is one line: every object written each way below as [text, members, departure],
// each member as that way writes it and the departure that way's text shows, if any, and `true`
// after them where the way breaks texts in pieces; every form likewise, each pair as it is
// written there.
'use strict';

const querystring = require('querystring');
const readline = require('readline');
const util = require('util');

const inspected = (value, options) => util.inspect(value, {depth: Infinity, ...options});
const inspectedMember = ([name, value]) =>
    inspected({[name]: value}, {breakLength: Infinity}).slice(2, -2);
const json = ([name, value], separator) => JSON.stringify(name) + separator + JSON.stringify(value);

// Objects as instances of a class of the page's (`Reply { … }`).
class Reply {}
const typed = (value) => Array.isArray(value) ? value.map(typed)
    : value !== null && typeof value === 'object'
    ? Object.assign(new Reply(), Object.fromEntries(
          Object.entries(value).map(([name, item]) => [name, typed(item)])))
    : value;
// A member of the object itself is an entry; one further in, a member as before.
const isEntry = (value, [name, item]) =>
    Object.hasOwn(value, name) && JSON.stringify(value[name]) === JSON.stringify(item);
const mapMember = (value, member) => isEntry(value, member)
    ? inspected(member[0]) + ' => ' + inspected(typed(member[1]), {breakLength: Infinity})
    : inspectedMember(member);
// An entry of JSON.stringify(Object.entries(value), null, 2) is one level in.
const entryMember = (value, member) => isEntry(value, member)
    ? JSON.stringify(member, null, 2).replace(/\n/g, '\n  ')
    : json(member, ': ');

const objectWays = ({value, members}) => {
    // console.log's way breaks what is long over lines, a long text with line breaks in pieces
    // joined by " +": the members that stay on one line.
    const logged = inspected(value);
    return [
        [JSON.stringify(value), members.map((member) => json(member, ':')), ''],
        [JSON.stringify(value, null, 2), members.map((member) => json(member, ': ')), ''],
        [inspected(value, {breakLength: Infinity}), members.map(inspectedMember), ''],
        [inspected(value, {compact: false}), members.map(inspectedMember), ''],
        [logged, members.map(inspectedMember).filter((member) => logged.includes(member)), '',
         true],
        [JSON.stringify(Object.entries(value), null, 2),
         members.map((member) => entryMember(value, member)), ''],
        [inspected(new Map(Object.entries(typed(value))), {breakLength: Infinity}),
         members.map((member) => mapMember(value, member)), ''],
        [encodeURIComponent(JSON.stringify(value)),
         members.map((member) => encodeURIComponent(json(member, ':'))), ''],
    ];
};

const searchParams = (pairs) => new URLSearchParams(pairs).toString();
const queryString = (pairs) =>
    pairs.map(([name, value]) => querystring.stringify({[name]: value})).join('&');
// A form written once and as the field of another form, each pair as it is written in both.
const formWays = (pairs, write, escape) => {
    const written = pairs.map((pair) => write([pair]));
    return [
        [write(pairs), written, ''],
        [write([['data', write(pairs)], ['from', 'page']]), written.map(escape), ''],
    ];
};

readline.createInterface({input: process.stdin}).on('line', (line) => {
    const batch = JSON.parse(line);
    const forms = batch.forms.map((pairs) => [
        ...formWays(pairs, searchParams, (text) => searchParams([['x', text]]).slice(2)),
        ...formWays(pairs, queryString, querystring.escape),
    ]);
    process.stdout.write(JSON.stringify({objects: batch.objects.map(objectWays), forms}) + '\n');
});
