package app.ovra.engine.contract;

import app.ovra.engine.TestEnvironment;
import app.ovra.engine.base.Json;
import com.fasterxml.jackson.core.JsonProcessingException;
import com.fasterxml.jackson.databind.JsonNode;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * A file the engine's tests write and other parts of the project read: JSON with sorted keys and 2-space
 * indentation (the layout of JSON.stringify(value, null, 2)), so a change in the engine shows as a small diff.
 */
final class GoldenFile {
    private GoldenFile() {}

    /** The contracts folder at the repository root (the build passes it; the default serves an IDE run). */
    static Path contractsDir() {
        return Path.of(System.getProperty("ovra.contractsDir", "../contracts"));
    }

    /** Pretty JSON with the keys of every object sorted, ending in a line feed. */
    static String pretty(JsonNode node) throws JsonProcessingException {
        StringBuilder out = new StringBuilder();
        write(node, "", out);
        return out.append('\n').toString();
    }

    private static void write(JsonNode node, String indent, StringBuilder out) throws JsonProcessingException {
        String inner = indent + "  ";
        if (node.isObject()) {
            if (node.isEmpty()) {
                out.append("{}");
                return;
            }
            Map<String, JsonNode> sorted = new TreeMap<>();
            for (Map.Entry<String, JsonNode> e : node.properties()) {
                sorted.put(e.getKey(), e.getValue());
            }
            out.append("{\n");
            int i = 0;
            for (Map.Entry<String, JsonNode> e : sorted.entrySet()) {
                out.append(inner).append(Json.MAPPER.writeValueAsString(e.getKey())).append(": ");
                write(e.getValue(), inner, out);
                out.append(++i < sorted.size() ? ",\n" : "\n");
            }
            out.append(indent).append('}');
        } else if (node.isArray()) {
            if (node.isEmpty()) {
                out.append("[]");
                return;
            }
            out.append("[\n");
            for (int i = 0; i < node.size(); i++) {
                out.append(inner);
                write(node.get(i), inner, out);
                out.append(i + 1 < node.size() ? ",\n" : "\n");
            }
            out.append(indent).append(']');
        } else {
            out.append(Json.MAPPER.writeValueAsString(node));
        }
    }

    /**
     * Compares {@code text} with the file. Returns null when they agree; otherwise a unified-style diff (old file
     * first). Outside CI the file is rewritten, so the next run passes and the change shows in version control.
     */
    static String compareAndUpdate(Path file, String text) throws IOException {
        String old = Files.exists(file) ? Files.readString(file, StandardCharsets.UTF_8) : "";
        if (old.equals(text)) {
            return null;
        }
        String diff = diff(file.getFileName().toString(), old, text);
        if (!TestEnvironment.underCi()) {
            Files.writeString(file, text, StandardCharsets.UTF_8);
        }
        return diff;
    }

    private static List<String> lines(String text) {
        if (text.isEmpty()) {
            return List.of();
        }
        String body = text.endsWith("\n") ? text.substring(0, text.length() - 1) : text;
        return List.of(body.split("\n", -1));
    }

    /** The changed lines of two texts with two lines of context, as hunks of a unified diff. */
    static String diff(String name, String oldText, String newText) {
        List<String> a = lines(oldText);
        List<String> b = lines(newText);
        int n = a.size();
        int m = b.size();
        // Longest common subsequence table, from the ends.
        int[][] lcs = new int[n + 1][m + 1];
        for (int i = n - 1; i >= 0; i--) {
            for (int j = m - 1; j >= 0; j--) {
                lcs[i][j] = a.get(i).equals(b.get(j)) ? lcs[i + 1][j + 1] + 1 : Math.max(lcs[i + 1][j], lcs[i][j + 1]);
            }
        }
        // Edit script: ' ' kept, '-' removed, '+' added, with positions in both texts.
        StringBuilder ops = new StringBuilder();
        List<String> lines = new ArrayList<>();
        List<int[]> pos = new ArrayList<>();
        int i = 0;
        int j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a.get(i).equals(b.get(j))) {
                ops.append(' ');
                lines.add(a.get(i));
                pos.add(new int[] {i++, j++});
            } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
                ops.append('-');
                lines.add(a.get(i));
                pos.add(new int[] {i++, j});
            } else {
                ops.append('+');
                lines.add(b.get(j));
                pos.add(new int[] {i, j++});
            }
        }
        final int context = 2;
        StringBuilder out = new StringBuilder("--- a/" + name + "\n+++ b/" + name + "\n");
        int k = 0;
        while (k < ops.length()) {
            if (ops.charAt(k) == ' ') {
                k++;
                continue;
            }
            int start = Math.max(0, k - context);
            int end = k;
            // Extend the hunk while the next change is within twice the context.
            while (end < ops.length()) {
                int next = end;
                while (next < ops.length() && ops.charAt(next) == ' ') {
                    next++;
                }
                if (next == ops.length() || next - end > 2 * context) {
                    end = Math.min(ops.length(), end + context);
                    break;
                }
                end = next + 1;
            }
            int oldCount = 0;
            int newCount = 0;
            for (int h = start; h < end; h++) {
                char op = ops.charAt(h);
                oldCount += op == '+' ? 0 : 1;
                newCount += op == '-' ? 0 : 1;
            }
            // An empty side is numbered by the line before it, as unified diffs do.
            out.append("@@ -").append(pos.get(start)[0] + (oldCount == 0 ? 0 : 1)).append(',').append(oldCount)
                    .append(" +").append(pos.get(start)[1] + (newCount == 0 ? 0 : 1)).append(',').append(newCount)
                    .append(" @@\n");
            for (int h = start; h < end; h++) {
                out.append(ops.charAt(h)).append(lines.get(h)).append('\n');
            }
            k = end;
        }
        return out.toString();
    }
}
