import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import zelvantrix.molbasics.nativeinterfaces.PXInterface;

/**
 * Test driver: reads "method<TAB>argument" lines from standard input and prints
 * "method<TAB>argument<TAB>answer" for each. The argument "<null>" passes a null string.
 * With the option "threads" it answers every line serially, then again from two threads at
 * once, and reports any answer that differs.
 */
public class PXDriver {
    static String call(String method, String arg) {
        if (arg != null && arg.equals("<null>")) arg = null;
        switch (method) {
            case "getBuildInfo": return PXInterface.getBuildInfo();
            case "smiles2Uniquecode": return PXInterface.smiles2Uniquecode(arg);
            case "smiles2Strezchir": return PXInterface.smiles2Strezchir(arg);
            case "smiles2Usmiles": return PXInterface.smiles2Usmiles(arg);
            case "smiles2Check": return PXInterface.smiles2Check(arg);
            case "smiles2Descriptors": return PXInterface.smiles2Descriptors(arg);
            case "smiles2Sumform": return PXInterface.smiles2Sumform(arg);
            case "smiles2Wcharge": return PXInterface.smiles2Wcharge(arg);
            case "mol2Uniquecode": return PXInterface.mol2Uniquecode(arg);
            case "mol2Strezchir": return PXInterface.mol2Strezchir(arg);
            case "mol2Usmiles": return PXInterface.mol2Usmiles(arg);
            case "mol2SDF": return PXInterface.mol2SDF(arg);
            case "mol2Geocheck": return PXInterface.mol2Geocheck(arg);
            case "mol2Weps": return PXInterface.mol2Weps(arg);
            case "mol2Descriptors": return PXInterface.mol2Descriptors(arg);
            case "mol2Sumform": return PXInterface.mol2Sumform(arg);
            case "mol2Wcharge": return PXInterface.mol2Wcharge(arg);
            default: throw new IllegalArgumentException("unknown method " + method);
        }
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        List<String[]> calls = new ArrayList<>();
        for (String line; (line = in.readLine()) != null;) {
            if (line.isEmpty() || line.startsWith("#")) continue;
            int tab = line.indexOf('\t');
            calls.add(tab < 0 ? new String[] {line, ""} : new String[] {line.substring(0, tab), line.substring(tab + 1)});
        }
        boolean threads = args.length > 0 && args[0].equals("threads");
        String[] serial = new String[calls.size()];
        for (int k = 0; k < calls.size(); ++k) serial[k] = call(calls.get(k)[0], calls.get(k)[1]);
        if (!threads) {
            StringBuilder out = new StringBuilder();
            for (int k = 0; k < calls.size(); ++k)
                out.append(calls.get(k)[0]).append('\t').append(calls.get(k)[1]).append('\t').append(serial[k]).append('\n');
            System.out.write(out.toString().getBytes(StandardCharsets.UTF_8));
            System.out.flush();
            return;
        }
        AtomicInteger differences = new AtomicInteger();
        Runnable worker = () -> {
            for (int round = 0; round < 20; ++round)
                for (int k = 0; k < calls.size(); ++k) {
                    String a = call(calls.get(k)[0], calls.get(k)[1]);
                    if (!a.equals(serial[k])) {
                        differences.incrementAndGet();
                        System.err.println("differs: " + calls.get(k)[0] + " " + calls.get(k)[1] + ": " + a);
                    }
                }
        };
        Thread t1 = new Thread(worker), t2 = new Thread(worker);
        t1.start();
        t2.start();
        t1.join();
        t2.join();
        System.out.println("threads: " + calls.size() + " calls x 20 rounds x 2 threads, differences " + differences.get());
        System.exit(differences.get() == 0 ? 0 : 1);
    }
}
