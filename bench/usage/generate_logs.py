#!/usr/bin/env python3
"""Writes a day of realistic Claude Code and Codex session logs under a home folder.

usage: generate_logs.py HOME DAY(YYYY-MM-DD) [--megabytes N] [--files N] [--seed N]

Claude Code sessions alternate user prompts, assistant messages written as one line per content
block (thinking, text, tool use; every line of a message repeats its usage), and tool results,
some of them large. Sub-agent sessions sit in <session>/subagents/. Codex sessions carry
response items and token_count events. About five sixths of the bytes are Claude Code logs.
"""
import argparse
import json
import os
import random
import uuid
from datetime import datetime, timedelta, timezone

WORDS = ("the of and to in is that for it with as was on be by this are or from at which an "
         "function return const value file test error build update parse line token usage "
         "session model agent request response buffer config path result check list map set "
         "index count total cache input output stream event handler module import export "
         "class struct string number array object null true false async await promise").split()


def text_blob(rng, n):
    out, size = [], 0
    while size < n:
        w = rng.choice(WORDS)
        out.append(w)
        size += len(w) + 1
    return " ".join(out)[:n]


class Pool:
    """Pre-made text so that generating hundreds of megabytes stays quick."""

    def __init__(self, rng):
        self.big = text_blob(rng, 1 << 20) + "\n" + "\n".join(
            "    if (x%d > limit) { return compute(x%d, \"%s\"); }" % (i, i, rng.choice(WORDS))
            for i in range(20000))
        self.rng = rng

    def take(self, n):
        n = min(n, len(self.big) - 1)
        start = self.rng.randrange(0, len(self.big) - n)
        return self.big[start:start + n]


def iso(ts):
    return ts.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (ts.microsecond // 1000)


def dumps(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"))


def claude_session(rng, pool, day_start, target_bytes, cwd, session_id, is_sidechain):
    lines, size = [], 0
    ts = day_start + timedelta(seconds=rng.uniform(0, 20 * 3600))
    parent = None
    version = "2.0.%d" % rng.randrange(1, 40)
    base = {"isSidechain": is_sidechain, "userType": "external", "cwd": cwd,
            "sessionId": session_id, "version": version, "gitBranch": "main"}

    def emit(obj):
        nonlocal size, parent
        line = dumps(obj)
        lines.append(line)
        size += len(line) + 1
        parent = obj["uuid"]

    def user(content):
        nonlocal ts
        ts += timedelta(milliseconds=rng.randrange(200, 4000))
        emit(dict(base, parentUuid=parent, type="user", uuid=str(uuid.UUID(int=rng.getrandbits(128))),
                  timestamp=iso(ts), message={"role": "user", "content": content}))

    user(pool.take(rng.randrange(40, 800)))
    cache = rng.randrange(5000, 30000)
    while size < target_bytes:
        msg_id = "msg_01" + "".join(rng.choice("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789")
                                    for _ in range(22))
        req_id = "req_011C" + "".join(rng.choice("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789")
                                      for _ in range(20))
        created = rng.randrange(0, 4000)
        usage = {"input_tokens": rng.randrange(1, 60), "cache_creation_input_tokens": created,
                 "cache_read_input_tokens": cache, "output_tokens": rng.randrange(20, 2500),
                 "service_tier": "standard"}
        cache += created
        blocks = []
        if rng.random() < 0.4:
            blocks.append({"type": "thinking", "thinking": pool.take(rng.randrange(200, 3000)),
                           "signature": pool.take(300)})
        if rng.random() < 0.7:
            blocks.append({"type": "text", "text": pool.take(rng.randrange(50, 1500))})
        tool = rng.random() < 0.75
        if tool:
            name = rng.choice(["Read", "Edit", "Write", "Bash", "Grep"])
            size_in = rng.randrange(2000, 40000) if name in ("Write", "Edit") else rng.randrange(30, 300)
            blocks.append({"type": "tool_use", "id": "toolu_" + msg_id[6:], "name": name,
                           "input": {"file_path": cwd + "/src/" + rng.choice(WORDS) + ".ts",
                                     "content": pool.take(size_in)}})
        if not blocks:
            blocks.append({"type": "text", "text": pool.take(100)})
        for block in blocks:
            ts += timedelta(milliseconds=rng.randrange(300, 9000))
            emit(dict(base, parentUuid=parent, requestId=req_id, type="assistant",
                      uuid=str(uuid.UUID(int=rng.getrandbits(128))), timestamp=iso(ts),
                      message={"id": msg_id, "type": "message", "role": "assistant",
                               "model": "claude-sonnet-4-5-20250929", "content": [block],
                               "stop_reason": None, "stop_sequence": None, "usage": usage}))
        if tool:
            result = pool.take(min(rng.choice([200, 1500, 6000, 30000, 120000]),
                                   max(200, target_bytes - size)))
            user([{"tool_use_id": "toolu_" + msg_id[6:], "type": "tool_result", "content": result}])
        elif rng.random() < 0.5:
            user(pool.take(rng.randrange(40, 600)))
    return lines


def codex_session(rng, pool, day_start, target_bytes):
    lines, size = [], 0
    ts = day_start + timedelta(seconds=rng.uniform(0, 20 * 3600))

    def emit(obj):
        nonlocal size
        line = dumps(obj)
        lines.append(line)
        size += len(line) + 1

    emit({"timestamp": iso(ts), "type": "session_meta",
          "payload": {"id": str(uuid.UUID(int=rng.getrandbits(128))), "cwd": "/home/u/work",
                      "cli_version": "0.46.0", "instructions": pool.take(2000)}})
    total = {"input_tokens": 0, "cached_input_tokens": 0, "output_tokens": 0,
             "reasoning_output_tokens": 0, "total_tokens": 0}
    while size < target_bytes:
        ts += timedelta(milliseconds=rng.randrange(500, 20000))
        emit({"timestamp": iso(ts), "type": "response_item",
              "payload": {"type": "function_call_output", "call_id": "call_" + str(rng.getrandbits(40)),
                          "output": pool.take(min(rng.choice([300, 3000, 20000]),
                                                  max(300, target_bytes - size)))}})
        last = {"input_tokens": rng.randrange(2000, 60000), "output_tokens": rng.randrange(10, 3000),
                "reasoning_output_tokens": rng.randrange(0, 500)}
        last["cached_input_tokens"] = rng.randrange(0, last["input_tokens"])
        last["total_tokens"] = last["input_tokens"] + last["output_tokens"]
        for k in total:
            total[k] += last[k]
        emit({"timestamp": iso(ts), "type": "event_msg",
              "payload": {"type": "token_count", "info": {"total_token_usage": dict(total),
                                                          "last_token_usage": last,
                                                          "model_context_window": 272000},
                          "rate_limits": {"primary": {"used_percent": 12.0, "window_minutes": 300},
                                          "secondary": {"used_percent": 3.0, "window_minutes": 10080}}}})
    return lines


def lognormal_sizes(rng, count, total):
    raw = [rng.lognormvariate(0, 1.3) for _ in range(count)]
    scale = total / sum(raw)
    return [max(2000, int(r * scale)) for r in raw]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("home")
    ap.add_argument("day")
    ap.add_argument("--megabytes", type=int, default=300)
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    pool = Pool(rng)
    day_start = datetime.strptime(args.day, "%Y-%m-%d").replace(tzinfo=timezone.utc)
    total = args.megabytes << 20
    codex_files = args.files // 7
    claude_files = args.files - codex_files

    projects = os.path.join(args.home, ".claude", "projects")
    sizes = lognormal_sizes(rng, claude_files, total * 5 // 6)
    sessions = []
    for i, target in enumerate(sizes):
        project = "-home-u-work-project%d" % (i % 12)
        if sessions and rng.random() < 0.3:  # a sub-agent of an earlier session
            parent_dir = rng.choice(sessions)
            folder = os.path.join(parent_dir, "subagents")
            session_id = os.path.basename(parent_dir)
            name = "agent-%08x.jsonl" % rng.getrandbits(32)
            sidechain = True
        else:
            session_id = str(uuid.UUID(int=rng.getrandbits(128)))
            folder = os.path.join(projects, project)
            name = session_id + ".jsonl"
            sessions.append(os.path.join(folder, session_id))
            sidechain = False
        os.makedirs(folder, exist_ok=True)
        lines = claude_session(rng, pool, day_start, target, "/home/u/work/project%d" % (i % 12),
                               session_id, sidechain)
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    day_dir = os.path.join(args.home, ".codex", "sessions", day_start.strftime("%Y/%m/%d"))
    os.makedirs(day_dir, exist_ok=True)
    for i, target in enumerate(lognormal_sizes(rng, codex_files, total // 6)):
        lines = codex_session(rng, pool, day_start, target)
        name = "rollout-%s-%04d.jsonl" % (day_start.strftime("%Y-%m-%dT%H-%M-%S"), i)
        with open(os.path.join(day_dir, name), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
